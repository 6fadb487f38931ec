#pragma once
// A debugger client for the tests: one blocking TCP connection to 127.0.0.1, with a receive time-out so
// that a test never hangs on a server that stays silent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace korvtest {

class CLoopbackClient {
public:
    CLoopbackClient();
    ~CLoopbackClient();
    CLoopbackClient(const CLoopbackClient&) = delete;
    CLoopbackClient& operator=(const CLoopbackClient&) = delete;

    bool Connect(u32 port);
    bool Send(const void* data, size_t bytes);
    // Reads one whole server message (16-byte header, then the payload); false on a close or time-out.
    bool ReadMessage(u32* type, std::vector<u8>* payload);
    // An orderly close (the server reads end-of-stream).
    void Close();

private:
    bool ReadExactly(u8* dst, size_t bytes);
    intptr_t m_socket = -1;
};

}  // namespace korvtest
