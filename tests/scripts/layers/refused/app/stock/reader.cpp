// An engine that names the window in each way an include can be written.
#include "app/stock/reader.h"

#include "app/ui/kit/widgets.h"  // refused
#include <app/ui/kit/theme.h>  // refused
#include "../ui/kit/guard.h"  // refused
#  include "app/ops/backup.h"  // refused
#include "app/stock/../clients/people.h"  // refused
#include <app/stock/./../ui/kit/theme.h>  // refused
#include "app/stock/../stock/reader.h"

#include <QString>
