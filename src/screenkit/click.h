#pragma once
// The speaker click after each key code a menu reads and after the key of
// the any-key prompt. A sound effect on the console, shared by the menus and
// the letter effects alike.

// 2000 Hz for 5 ms.
void Click();
