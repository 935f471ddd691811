#pragma once
// The virtual X display of these tests (see EcranVirtuel.cpp).
#include <string>

// Whether Xvfb is installed at all: without it the tests are skipped.
bool XvfbInstalle();
// The display the tests run on (":N"), empty when Xvfb could not start.
const std::string &EcranVirtuel();
