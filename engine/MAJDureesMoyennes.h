#pragma once
// The daily totals of the music library: for every station of the current
// base, the song count and the summed song duration of each category and
// subject row (GLIM021 "CATEG", "THEME") and of each artist (GLIM020, the
// songs whose first artist it is), written back into those rows. Processes
// pending events after every row read; logs its progress on long scans.
#include <cstdint>

void MAJDureesMoyennes();

// Songs read within one section between two progress lines.
constexpr int32_t MAJDureesMoyennesPasProgression = 10000;
