#pragma once
// A UDP port held for the life of the object, as another program on the
// machine would hold it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tests {

class PortTenu {
public:
    PortTenu(const char *adresse, uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        lie_ = fd_ >= 0 && ::inet_pton(AF_INET, adresse, &a.sin_addr) == 1 &&
               ::bind(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    }
    ~PortTenu()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PortTenu(const PortTenu &) = delete;
    PortTenu &operator=(const PortTenu &) = delete;
    bool lie() const { return lie_; }

private:
    int fd_;
    bool lie_ = false;
};

} // namespace tests
