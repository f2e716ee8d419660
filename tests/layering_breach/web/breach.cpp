// A page file that reaches the CLI instead of the core they share: the
// layering check must refuse it.
#include "app/messages.h"
#include "cli/commands.h"
