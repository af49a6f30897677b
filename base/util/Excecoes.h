#pragma once
// A silent abort: the operation stops without any message (the global
// exception hook ignores it).

#include <stdexcept>

class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};
