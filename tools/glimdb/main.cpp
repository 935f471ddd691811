#include "tools/glimdb/Glimdb.h"

#include <iostream>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return glimdb::Run(args, std::cin, std::cout, std::cerr);
}
