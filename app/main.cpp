#include "console.h"
#include "run.h"

int main(int argc, char **argv)
{
    console_setup_streams();
    run_tool(argc, argv);
}
