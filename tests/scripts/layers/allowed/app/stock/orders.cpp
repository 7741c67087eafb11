#include "orders.h"
#include "app/model/domain.h"
#include <app/core/db.h>
