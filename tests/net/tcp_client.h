// A blocking loopback TCP client for the tests of text servers.
#pragma once
#include <string>

// Connects to 127.0.0.1:port, trying once a millisecond for up to tries; -1 on failure.
int tcp_client_connect(int port, int tries = 1);
// Reads until the text holds want (empty: until wait_ms pass without data) or the
// connection ends ("<closed>" appended).
std::string tcp_client_read(int fd, const std::string& want, int wait_ms);
