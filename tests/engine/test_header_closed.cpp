// The callbacks that parts above the engine register for a change whose
// header has closed.
#include "QueueFixture.h"

#include "engine/FermetureEntete.h"
#include "engine/SourceQueue.h"

using namespace engine;

namespace {

const std::string G1 = "11111111-1111-1111-1111-111111111111";

class FermetureEnteteTest : public QueueTest {
protected:
    FermetureEnteteTest()
    {
        // The callback holds this fixture's address, so it must not outlive it; the destructor
        // removes it under the same name.
        DefinirSurFermetureEntete("Test", [this](const std::string &guid) { fermees_.push_back(guid); });
    }
    ~FermetureEnteteTest() override { DefinirSurFermetureEntete("Test", {}); }
    std::vector<std::string> fermees_;
};

TEST_F(FermetureEnteteTest, CalledWithTheTrimmedGUIDOnlyOnceNoDetailRowIsOpen)
{
    Entete("45", "20240105100000", G1, "<OP:2>");
    // One target is done (80) and the other still open (45), so the first attempt to close the
    // header must do nothing.
    Detail("80", "20240105100000", 0, 1, 2, G1, "<OP:2>");
    Detail("45", "20240105100000", 1, 1, 2, G1, "<OP:2>");
    FermerEnteteSiTermine(G1 + "  ", "Test");
    EXPECT_TRUE(fermees_.empty());

    // The second row is the one still at 45; closing it also closes the header, which moves to 80
    // and calls back once.
    std::string cle0 = codec::Cle0(Details()[1]);
    ASSERT_TRUE(FermerDetail(cle0, "Test"));
    EXPECT_EQ(fermees_, std::vector<std::string>{G1});
    EXPECT_EQ(std::string(Entetes()[0].Status.c, 2), "80");
}

TEST_F(FermetureEnteteTest, ACallbackRegisteredAgainReplacesTheOldOneAndAnEmptyOneRemovesIt)
{
    int autre = 0;
    DefinirSurFermetureEntete("Test", [&](const std::string &) { ++autre; });
    SignalerFermetureEntete(G1);
    EXPECT_EQ(autre, 1);
    EXPECT_TRUE(fermees_.empty());
    // The callback refers to a local that ends before the fixture's destructor runs, so it is
    // removed here. The count staying at 1 shows that the earlier callback does not come back
    // either.
    DefinirSurFermetureEntete("Test", {});
    SignalerFermetureEntete(G1);
    EXPECT_EQ(autre, 1);
}

} // namespace
