#pragma once
// A copy started in secure mode (a program file given a capability, or
// setuid) holds rights its starter lacks, in the environment and with the
// arguments that starter chose: Qt would load plugins, a platform (one that
// binds a port) or libraries named there. Such a copy keeps of its
// environment only what names its display, its user, its language and its
// time, and none of the arguments Qt reads ("-platform", "-plugin", ...;
// the program's own begin with "/"). Nor does Qt take plugins from the
// program's folder or its working folder, where it would look of itself
// (the second when the program file is gone): only from the system's
// plugin folder. (No program reads a qt.conf there: Qt reads the one built
// in, platform/system/CMakeLists.txt.)

namespace platform::system {

// First in every main(), before anything of Qt: in secure mode
// (getauxval(AT_SECURE)), clears every other variable and, when ARGC and
// ARGV are given, takes out the arguments that begin with "-". SECURISE
// stands for the process's mode.
void OublierLeMilieuNonSur(int *argc = nullptr, char **argv = nullptr);
void OublierLeMilieuNonSur(bool securise, int *argc, char **argv);

// Just before the QApplication is made: in secure mode, its plugin folders
// are the system's (QLibraryInfo::PluginsPath) alone, from the first plugin
// it loads, its platform's.
void NePrendreQueLesPluginsDuSysteme();
void NePrendreQueLesPluginsDuSysteme(bool securise);

} // namespace platform::system
