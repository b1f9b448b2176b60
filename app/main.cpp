#include "command_line.h"
#include "console.h"
#include "run_state.h"
#include "scan.h"

int main(int argc, char **argv)
{
    console_setup_streams();
    parse_command_line(argc, argv);
    match_count = 0;
    scan_path_list();
    if (run_flags & OPT_FULL_LIST)
        write_count_line();
    end_run(0);
}
