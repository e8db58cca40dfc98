#pragma once

// The group's name letter-spaced on `row`, columns 8 to 72, in `colour`,
// with its three initials written again in white; the title screen carries
// it in its top box, the info panel and the release sheet in their upper
// frame. Leaves foreground 15.
void DrawGroupBanner(int row, int colour);

// "TGP v2.0" and "(C) 1993 QEN" on row 24, in colour 8 on the background in
// effect; the title screen and the credits' opening card carry them.
void DrawFooters();
