#include "listed_names.h"
#include "name_match.h"

static NameTest *also_listed; // nullptr until a caller asks for more

void list_names_too(NameTest *test)
{
    also_listed = test;
}

bool is_listed_name(const char *name_pattern, const char *name)
{
    return dos_name_matches(name_pattern, name) || (also_listed != nullptr && also_listed(name));
}
