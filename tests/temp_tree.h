// A temporary folder for tests that need real files; removed afterwards.
#ifndef TARVIK_TEMP_TREE_H
#define TARVIK_TEMP_TREE_H

#include <string>

struct TempTree {
    std::string root; // no trailing '/'
};

TempTree make_temp_tree();
void remove_temp_tree(const TempTree &tree);

// Writes `bytes` to `relative` below the tree's root (folders must exist).
void write_file(const TempTree &tree, const std::string &relative, const std::string &bytes);
void make_folder(const TempTree &tree, const std::string &relative);

// A .COM image: `first`, NOP filler, and `payload` ending `gap` bytes
// before the end of a file of `size` bytes.
std::string com_image(size_t size, const std::string &payload = "", size_t gap = 0,
                      unsigned char first = 0xE9);

#endif
