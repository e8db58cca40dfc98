#pragma once

// The group's name letter-spaced on row 5, columns 8 to 72, in colour 7,
// with its three initials written again in white; the info panel and the
// release sheet both carry it in their upper frame. Leaves foreground 15.
void DrawGroupBanner();
