// A test that runs in a temporary folder of its own, as the tool runs in
// the user's current folder; the folder it came from is restored after.
#ifndef TARVIK_IN_TEMP_TREE_H
#define TARVIK_IN_TEMP_TREE_H

#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_tree.h"

class InTempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree = make_temp_tree();
        ASSERT_NE(nullptr, getcwd(saved_cwd, sizeof saved_cwd));
        ASSERT_EQ(0, chdir(tree.root.c_str()));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, chdir(saved_cwd));
        remove_temp_tree(tree);
    }
    TempTree tree;
    char saved_cwd[4096];
};

#endif
