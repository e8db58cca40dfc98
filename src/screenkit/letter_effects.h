#pragma once
// Effects shared by the screens, on the same terms as the primitives: no
// arguments, inputs in DrawState.

// Glyph at (PenX, PenY): dark gray while a falling chirp sounds, then black
// (colour 0) on the background in effect. 175 ms of waits.
void TypeLetter();
// Glyph at (PenX, PenY): dark gray for 200 ms, then a blank in colour 7 on the
// background in effect. Silent.
void FlashLetter();
// A frame at (PenX, PenY) with a blinking line inside it, until a key is
// waiting; takes that one code into LastKey and clicks. Leaves PenX 2 and
// PenY 1 higher than it found them: the cell of the line.
void PromptAnyKey();
