// Test entry: a QApplication exists for every test, so widgets, timers and
// event processing behave as in the program; each test starts with a log
// that has met no line yet.
#include "foundation/LignesRepetees.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <gmock/gmock.h>

namespace {
// A line a test met is not held back from the next test.
class LignesOubliees : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { TraceLogRepeteesOublier(); }
};
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LignesOubliees);
    return RUN_ALL_TESTS();
}
