// Everything a call printed to stdout while it ran (the host's log lines go there).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

template <class F>
std::string captured(F fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
