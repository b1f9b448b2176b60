// The search paths of a run, searched in order: path_list, or with
// --files0-from (PATHS_FROM_FILE) the paths read from path_file.
#ifndef TARVIK_PATH_LIST_H
#define TARVIK_PATH_LIST_H

// Searches every path in order, reporting what each finds; with -a, first
// makes containers looked into, or ends the run saying why they cannot be.
void scan_path_list();

#endif
