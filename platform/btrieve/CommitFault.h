#pragma once
// A seam for the crash tests: the record manager's Nth file commit inside a
// transaction fails as on a full disk, or the process ends just after it.
// Set in code, or at the first call from TANDREL_BTR_COMMIT_FAULT: "N"
// fails the Nth commit, "N:exit" ends the process (status 70) after it.
namespace platform::btrieve {

enum class CommitFault { None, Fail, Exit };

// Counts the file commits again from 0, the Nth of them meeting the fault.
void SetCommitFault(int n, CommitFault fault);
// The file commits tried since the fault was set (or since the start).
int FileCommits();

} // namespace platform::btrieve
