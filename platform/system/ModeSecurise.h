#pragma once
// A copy started in secure mode (a program file given a capability, or
// setuid) holds rights its starter lacks, in the environment and with the
// arguments that starter chose: Qt would load plugins, a platform (one that
// binds a port) or libraries named there. Such a copy keeps of its
// environment only what names its display, its user, its language and its
// time, and none of the arguments Qt reads ("-platform", "-plugin", ...;
// the program's own begin with "/").

namespace platform::system {

// First in every main(), before anything of Qt: in secure mode
// (getauxval(AT_SECURE)), clears every other variable and, when ARGC and
// ARGV are given, takes out the arguments that begin with "-". SECURISE
// stands for the process's mode.
void OublierLeMilieuNonSur(int *argc = nullptr, char **argv = nullptr);
void OublierLeMilieuNonSur(bool securise, int *argc, char **argv);

} // namespace platform::system
