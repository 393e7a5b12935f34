// The fixture of the picture program's unit tests: a clean fake with an empty desktop.
#ifndef CONPAINT_FIXTURE_H
#define CONPAINT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conpaint.h"
#include "fake.h"
#include "fake_gdi.h"

class ConPaint : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        fake::reset_gdi();
        console_window = NULL;
    }
    void TearDown() override { fake::restore(); }

    static HWND hwnd(long long id) { return reinterpret_cast<HWND>(static_cast<intptr_t>(id)); }
    static HDC hdc(long long id) { return reinterpret_cast<HDC>(static_cast<intptr_t>(id)); }
};

#endif
