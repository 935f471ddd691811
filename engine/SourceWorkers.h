#pragma once
// The source side's two workers as the engine form's timers run them, and
// their installation in the engine's hook table.
namespace engine {

// Header expansion: one pass per enabling of its timer.
void Timer_01_Source_TraiterGLIMx65_Timer();
// Detail dispatch: one pass per enabling of its timer; arms its next pass
// for the next due row, deadline or retry.
void Timer_02_PosteSource_TraiterGLIMx66_Timer();

// Fills the engine's hooks with the source side (the two workers, the song
// list's reset, the data sender's busy state), installs the data sender
// behind the codec's seam over the UDP layer, and points the workers at the
// link state and the link test. The acknowledgement queue's entry
// (RaccordsSource::TraiterAcquittementsEnAttente) is the target side's.
void InstallerSource();

} // namespace engine
