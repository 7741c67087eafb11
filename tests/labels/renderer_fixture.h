// What the label renderer tests share: a fixture that starts every test from the
// renderer's start-up state, and a label with every field filled.
#pragma once

#include "app/labels/labels.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cw::labels::test {

// The renderer's resolution and hero face outlive each call; every test starts from the
// start-up values.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_dpi(203);
        set_name_font("oswald");
    }
    void TearDown() override { SetUp(); }
    QTemporaryDir dir;
};

inline LabelFields full_fields() {
    return {.brand = "Copperwynde", .name = "Tirzepatide", .descriptor = "Injection, USP",
            .strength = "60 MG", .batch = "B-0412", .exp = "11/2026", .purity = QString::fromUtf8("99.1 %"),
            .storage = "2-8 C", .formula = "C225H348N48O68", .mw = "4813.5",
            .disc1 = "For research use only", .disc2 = "Not for human consumption",
            .qr = "https://example.test/p/TZ60"};
}

// Pixel probes: ink darker than mid-grey, and untouched white.
inline bool dark(const QImage& img, double x, double y) { return qGray(img.pixel(int(x), int(y))) < 128; }
inline bool white(const QImage& img, double x, double y) { return qGray(img.pixel(int(x), int(y))) == 255; }

}  // namespace cw::labels::test
