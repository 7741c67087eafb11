// A page including the kit, a dialog and an engine in every form an include can take.
#include "app/ui/pages/inventory/stock_view.h"
#include "stock_view.h"
#include "../../kit/widgets.h"
#include <app/ui/dialogs/inventory/supply_dialog.h>
#include "app/stock/orders.h"
#include "edition_baked.h"

#include <QTableWidget>
