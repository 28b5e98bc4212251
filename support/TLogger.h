// An output sink: the standard output, or a text file named after a base name.
#pragma once

#include <cstdint>
#include <cstdio>

#include "TString.h"

class TLogger {
public:
    enum : int32_t { kModeFile = 2 };
    TLogger(int32_t mode, const TStr* baseName, const TStr* fileName, int32_t setting, bool append);
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;
    virtual ~TLogger();

    FILE* Stream() const noexcept { return m_stream; }
    int32_t Mode() const noexcept { return m_mode; }
    int32_t Setting() const noexcept { return m_setting; }

private:
    int32_t m_mode;
    FILE* m_stream;
    int32_t m_setting;
};

TLogger& GlobalLogger();
