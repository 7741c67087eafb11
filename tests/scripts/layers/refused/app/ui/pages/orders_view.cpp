// A page that reaches into the shell, by a relative path and through the include path.
#include "../kit/guard.h"
#include "../shell/main_window.h"  // refused
#include <app/ui/shell/app_main.h>  // refused
