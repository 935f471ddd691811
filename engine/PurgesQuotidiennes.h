#pragma once
// The daily housekeeping of the engine form: the journal grids and the three
// queue files. Each traps its own errors and logs a start and an end line.
// The queue files exist once per base: every call goes to station 1.

// Removes the journal rows stamped 12 clock hours or more before or after
// now (an empty or unreadable stamp counts as long past), in every sheet.
void PurgeGrid();

// Removes the done headers (GLIM065) and the done detail rows (GLIM066),
// status 80 to 99, dated up to one calendar month back; processes pending
// events after each delete.
void SuppressionHistoriqueGLIM065();

// Removes every detail row still waiting to be sent (status 00 to 39).
void SuppressionHistoriqueGLIM066();

// Removes the change history, except that of the changes whose header is
// not done yet (status below 80): their contexts still read it.
void SuppressionHistoriqueGLIM067();

namespace engine {
// Hands the scheduler its daily jobs: the three purges above and the
// duration totals. Called once at start-up.
void InstallerTravauxQuotidiens();
} // namespace engine
