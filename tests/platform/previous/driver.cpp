// A program of the record manager's previous format, for the tests of a
// site where both formats run: one transaction that inserts a row of KEY in
// each FILE, in their order (the first decides, committing last).
//   btrieve_previous [--half] KEY FILE...
// --half: the process ends once every file but the first has committed,
// before the first's commit writes anything (exit status 70).
// Exit status: the end's status, or 100 when a call before it failed.
#include "platform/btrieve/btrcall.h"
#include "tests/platform/FaultVfs.h"

#include <array>
#include <string>
#include <vector>

namespace {

int16_t Call(uint16_t op, void *block, std::string *data, std::string *key)
{
    uint32_t len = data ? static_cast<uint32_t>(data->size()) : 0;
    return BTRCALL(op, block, data ? data->data() : nullptr, &len, key ? key->data() : nullptr, 255, 0);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool half = !args.empty() && args[0] == "--half";
    if (half)
        args.erase(args.begin());
    if (args.size() < 2)
        return 101;
    const std::string key = args[0];
    const std::vector<std::string> files(args.begin() + 1, args.end());
    btrtest::FaultVfs vfs([&](const std::string &file, btrtest::IoCall call) {
        return half && call == btrtest::IoCall::Write && file == files[0] + "-wal" ? btrtest::IoFault::ExitBefore
                                                                                   : btrtest::IoFault::None;
    });
    std::vector<std::array<char, BTR_POS_BLOCK_SIZE>> blocks(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        std::string path = files[i] + '\0', data(100, ' ');
        if (Call(B_OPEN, blocks[i].data(), &data, &path) != 0)
            return 100;
    }
    if (Call(B_BEGIN_TRANSACTION, nullptr, nullptr, nullptr) != 0)
        return 100;
    for (auto &block : blocks) {
        std::string row(100, ' '), none(255, ' ');
        row.replace(0, key.size(), key);
        row.replace(8, 8, "previous");
        if (Call(B_INSERT, block.data(), &row, &none) != 0)
            return 100;
    }
    const int16_t end = Call(B_END_TRANSACTION, nullptr, nullptr, nullptr);
    Call(B_STOP, nullptr, nullptr, nullptr);
    return end;
}
