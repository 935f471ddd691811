#pragma once
// Detail dispatch: each due detail row of GLIM066 goes to its change
// context once its link answers; the row stays in progress until its
// target has acknowledged every end message of the try, and goes back to
// pending when the try expires or its context gave up.
#include <array>
#include <cstdint>

namespace engine {

struct ResultatDispatchPasse {
    bool LignesEnAttente = false; // a pending row is left, due or not
    int64_t ProchaineReprise = -1; // tick of the next due row, deadline or retry (-1: none)
};

// One pass (the worker's steps 3 to 5): the acknowledgements already queued
// first, then the expired tries, then the due rows band by band. While the
// queue is as the last pass found it, every open row held by a link still
// down, the pass tests those links without reading the rows again.
ResultatDispatchPasse PasseDispatch();

// Makes every pending row this program sends known to the delivery book, so
// that one object's changes go out in order, and forgets the rows that are
// no longer open in the queue (deleted, closed, another program's). Answers
// whether the queue was read to its end.
bool AccorderLivraisons();

// The links a pass found down that answer again (a link test of the
// scheduler found them): their waiting rows may go at once. Answers whether
// one does, so that the next pass comes at once.
bool RetrouverLiens();

// The links given up for the rest of the pass (16 send peers).
extern std::array<bool, 16> AbandonSurConnexion;

} // namespace engine
