#pragma once
// The part of the start-up that reads the site: the program's settings
// folder, the site and its base (with the base choice when asked), the
// radio name and caption, the configuration folders, then the options
// form's folders and lists. The rest of the start-up comes around it later.
void DemarrageSite();
