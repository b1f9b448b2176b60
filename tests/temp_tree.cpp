#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_tree.h"

TempTree make_temp_tree()
{
    char name[] = "/tmp/tarvik-test-XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(name));
    return TempTree{ name };
}

void remove_temp_tree(const TempTree &tree)
{
    std::string command = "rm -rf '" + tree.root + "'";
    EXPECT_EQ(0, system(command.c_str()));
}

void write_file(const TempTree &tree, const std::string &relative, const std::string &bytes)
{
    std::ofstream out(tree.root + "/" + relative, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << relative;
}

void make_folder(const TempTree &tree, const std::string &relative)
{
    EXPECT_EQ(0, mkdir((tree.root + "/" + relative).c_str(), 0755)) << relative;
}

std::string com_image(size_t size, const std::string &payload, size_t gap, unsigned char first)
{
    std::string image(size, '\x90');
    if (size == 0)
        return image;
    image[0] = static_cast<char>(first);
    if (!payload.empty())
        image.replace(size - gap - payload.size(), payload.size(), payload);
    return image;
}
