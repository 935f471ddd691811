#pragma once
// Who may write through a group. A group number may have several names
// (groupadd -o gives it a second line in /etc/group): each line's members,
// administrators and password let someone in, whichever name the system
// answers for the number.
#include <string>
#include <sys/types.h>

namespace platform::system {

// Whether nobody but user UID belongs to group GID, nor may join it, under
// any of its names: no other member, no administrator who may add one, no
// password that lets one in, in /etc/group and /etc/gshadow, and no other
// account whose own group it is; what cannot be read counts as someone who
// may. FAUTIF: the name of the line that lets someone else in (else the
// group's first name).
bool GroupeDeLuiSeul(gid_t gid, uid_t uid, std::string &fautif);

} // namespace platform::system
