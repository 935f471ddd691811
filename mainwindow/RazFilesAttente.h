#pragma once
// The start-up reset of the queue files, run once before the engine may run:
// expanded headers of GLIM065 (40-79) whose detail rows are all done are
// closed (+40, at most 99) and their GLIM067 history deleted; detail rows of GLIM066 in progress (40-79) go
// back to pending (-40) so that their change is sent again.
void RazFilesAuDemarrage();
