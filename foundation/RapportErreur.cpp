#include "foundation/ErrorGuard.h"

void RapportErreur(const std::string &) {}
