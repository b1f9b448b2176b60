#include <stdio.h>

#include "console.h"
#include "dos_services.h"

void console_setup_streams()
{
    DosWord info = 0;
    const DosWord console = DEVICE_INFO_IS_DEVICE | DEVICE_INFO_CONSOLE_OUTPUT;
    if (dos_device_info(STANDARD_OUTPUT_HANDLE, &info) == 0 && (info & console) == console)
        stdout->write_each_call = true;
}

bool console_streams_merged()
{
    return false; // a redirected standard output keeps its 512-byte blocks, as DOS programs do
}

void console_poll_break()
{
    dos_check_break();
}
