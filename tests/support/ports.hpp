#pragma once

namespace brivanta::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read back, closed).
int freeLoopbackPort();

// A connected socket to 127.0.0.1:port with a 5 s receive limit, or -1 when nothing accepts.
int connectLoopback(int port);

}  // namespace brivanta::test
