/*
 * Builds the in-app guide as one rich-text HTML string from section bodies held in memory. The
 * bodies sit in a fixed table, and one more, the version history, is composed and appended the
 * first time the section list is asked for. A separate table of groups decides which sections the
 * page shows and in what order, naming them by anchor. The page builder walks that table twice,
 * first for the contents links and then for the headings and bodies, and resolves both through the
 * same lookup, which throws on an unknown anchor. Titles and bodies go into the page unescaped, so
 * they must already be valid HTML.
 */
#include "app/ui/pages/overview/guide_sections.h"

#include "app/core/changelog.h"
#include "app/core/edition.h"
#include "app/ui/kit/theme.h"

#include <stdexcept>

namespace cw::ui::guide {

namespace {

// The links' deeper brass: the accent itself is too pale to read as text on white.
const QString LINK_INK = QStringLiteral("#B9862F");

// The sections as written, in no particular order: the groups place them.
const std::vector<Section> AUTHORED = {
    {"start", "Getting started", R"(
<p>Copperwynde keeps the whole business &mdash; clients, products, suppliers, stock, orders and
the books &mdash; in one file on this computer. Nothing leaves the machine on its own: the few
features that reach the network (pulling a supplier's promo feed, looking up a BTC price) run
only when you turn them on or ask for them, and say so where they appear.</p>
<p>The first moves, in this order:</p>
<ol>
<li>Open <b>Configure</b> at the foot of the sidebar. Its tabs hold everything that is set once.</li>
<li>Bring in what you already have: clients, the stock on your shelf and past deliveries from
spreadsheet files under <b>CSV Import</b>, or typed in by hand under <b>Backfill &amp; Balances</b>
(opening balances for the vials you hold, dated deliveries for the clients you already serve).</li>
<li>Add your products under <b>Sourcing &rarr; Products</b> and your suppliers with what they
offer under <b>Suppliers</b>.</li>
<li>In <b>Configure &rarr; Settings</b>, fill in the ship-to details that go into every order
message, and choose a documents folder where invoices and receipts are filed.</li>
</ol>
<p class="tip">Maximize: do the backfill first. Runouts, reorder alerts and run-rates are all
worked out from delivery history, so a book that starts with its real history gives sensible
figures on the first day instead of after months of use.</p>
)"},
    {"dashboard", "Dashboard", R"(
<p>The Dashboard is the landing page for every day. The briefing cards across its top sum up
where the business stands: the monthly run-rate of the active clients, what falls due and what
is running low.</p>
<ul>
<li><b>Agenda</b> &mdash; every dated obligation (deliveries coming due, orders to chase,
payments, tax dates) over a horizon of 7, 14 or 30 days, picked above the list. Rows are
coloured by urgency: red is overdue, orange is today, amber is soon, and anything later stays
plain. Double-click a row to jump to the page where it is dealt with.</li>
<li><b>Stock to reorder</b> &mdash; the products whose stock runs out before a new order could
arrive.</li>
<li><b>Stock by product</b> &mdash; one product's cards at a time: on hand, weekly use, weeks
left and the reorder date.</li>
</ul>
<p class="tip">Maximize: work the agenda top-down each morning &mdash; overdue first, then
today. When it is empty, nothing is slipping.</p>
)"},
    {"pipeline", "Pipeline", R"(
<p>The Pipeline holds prospects: people you are talking to who have not bought yet, with who
referred them. Each has the stage you set from its dropdown (cold, warm, hot or closing) beside a
suggested likelihood the program works out, the monthly revenue they would bring and that revenue
weighted by the likelihood, so the prospects worth the most attention stand out. A flag marks a
prospect whose stage and suggestion disagree.</p>
<p><b>+ Add Prospect</b> records someone new; double-click a row to edit it. <b>Convert To
Active</b> turns a prospect into a client, with a first delivery when there is one; the conversion
is logged, so the client's history shows when they came in.</p>
<p>When dose-free mode is off, converting also assigns the product's default dose ladder, so the
new client's use follows its ramp from the first week. In dose-free mode this step does not
apply.</p>
<p class="tip">Maximize: keep stages current. A prospect left at "warm" for a month hides who is
ready to buy, and the weighted figures are only as good as the stage you last set.</p>
)"},
    {"customers", "Customers", R"(
<p>Customers is the active book: every client with the economics of the relationship &mdash;
products, monthly run-rate, margin &mdash; and a totals row at the foot. The projected on-hand
column is live: it counts down from each client's last delivery at their rate of use, so it says
how many vials they should have left today.</p>
<p>Right-click a client for:</p>
<ul>
<li><b>Deliver / Sell</b> &mdash; records the delivery and its sale in one step. The same dialog
packs the fulfilment packet from stock, prints vial labels and a packet tag, and saves a packing
slip, so a hand-over is done in one pass.</li>
<li><b>Order history</b> &mdash; every delivery and sale to this client.</li>
<li><b>Edit</b> &mdash; the client's details, products and contact channels.</li>
</ul>
<p>Each client can carry several contact channels (e-mail, phone, a messaging handle). The
<b>No contact info</b> filter lists the clients you could not reach if you had to.</p>
<p class="tip">Maximize: sort by projected on-hand now and then. The clients at the top run out
next, and a message before they do keeps them.</p>
)"},
    {"campaigns", "Campaigns", R"(
<p>The Campaigns slot in the sidebar holds the outreach tools as three tabs: <b>Campaigns</b>,
<b>Group Buy</b> and <b>Promos</b>.</p>
<p>On the Campaigns tab you pick an audience &mdash; a slice of the book, such as the clients due
to reorder &mdash; and write one message template. Tokens in the template are filled in for each
person, so every message reads as written to them. Then work the list:</p>
<ul>
<li>copy one person's message, send it from wherever you talk to them, and mark them contacted;</li>
<li>or copy every message at once, or export the list to a CSV file.</li>
</ul>
<p>Anyone contacted within the last few days (7 by default, and you choose the number) is left
off the list, so nobody is nudged twice.</p>
<p class="tip">Maximize: mark each person contacted as you go. The list then shows only who is
left, and the no-double-nudge rule protects the relationship for you.</p>
)"},
    {"groupbuy", "Group Buy", R"(
<p>Some suppliers sell a kit at group-buy prices only when enough kits are ordered together. Group
Buy pools your clients' demand to clear that minimum: it shows the kits committed against the
threshold, the days left, the cheapest order that reaches the floor and who to nudge to get
there. One campaign is active at a time.</p>
<p class="tip">Maximize: open a group buy when several clients are due on the same product; their
reorders alone often clear the minimum.</p>
)"},
    {"promos", "Promos", R"(
<p>Promos has two halves. The supplier's promo feed is read-only and pulled only when you ask
(it is one of the features that use the network; its address is set in Settings). Your own
promos are the offers you make to clients, each with a nudge list of the clients it suits.</p>
<p class="tip">Maximize: when a supplier promotion lowers your cost, pass part of it on as a
promo of your own and work its nudge list the same day.</p>
)"},
    {"products", "Products", R"(
<p>Products is the catalogue: every product with its tier, its strength, your price and its cost
per vial from its best supplier offering, so the margin of each line is in view.
<b>+ Add From Catalog</b> adds a product from the built-in list of common items. Double-click a
row to open its editor, which shows the margin against the cost you actually paid for the stock
on the shelf; right-click it for <b>Make Label</b>.</p>
<p class="tip">Maximize: check the margin column after every supplier price change; a product
whose cost crept up shows it here first.</p>
)"},
    {"suppliers", "Suppliers", R"(
<p>Suppliers lists every source with its offerings: each product it sells, by channel (a
warehouse, a region), with the price per vial, per half kit and per full kit and any bulk breaks.
A supplier also keeps its contacts, with one marked primary.</p>
<ul>
<li><b>Compare Suppliers</b> sets the offerings of one product side by side, with the landed cost
per vial and the best of each column marked.</li>
<li>Lead times are learned from your own delivered orders; until a supplier has delivered one,
its default lead applies.</li>
</ul>
<p class="tip">Maximize: bring in whole price lists rather than typing them: <b>Import Price
List</b> on this page reads a supplier's own list, and a prepared file of offerings goes in under
<b>Configure &rarr; CSV Import</b>.</p>
)"},
    {"labresults", "Lab Results (CoAs)", R"(
<p>Lab Results keeps the certificates of analysis, one per batch: product, supplier, batch or
lot, test date, purity, lab, result, and a link to the document or the document itself attached.
They feed the rest of the program: the purity shown on a supplier's offerings and in the
comparison comes from here, and a vial label's QR code can point to the batch's certificate.</p>
<p class="tip">Maximize: enter the certificate when the batch arrives. A client who asks about a
vial can then be shown its batch's result straight from the label.</p>
)"},
    {"labels", "Vial Labels", R"(
<p>The label dialog opens from <b>Make Label</b> in the right-click menu of the Products page
and of the Inventory tab (for one lot too), and from the deliver dialog. It prints two kinds of target: the <b>vial label</b>
and the <b>packet tag</b> that goes on a client's packet.</p>
<ul>
<li>Styles range from plain blocks to layouts with a QR code; the product name can be set in one
of several display fonts.</li>
<li>A QR code links to a web page, such as the batch's certificate.</li>
<li>Fields for consumables (diluent, syringes) let a label say what goes with the vial.</li>
<li>Labels print over Bluetooth to a Niimbot M2 or a Phomemo D30; choose the label size and the
printer's resolution (203 or 300 dpi), or export the label as a PNG or PDF file instead.</li>
<li>The batch is pre-filled from the oldest lot on the shelf, the one that goes out first, and the
fields you fill are remembered for each product.</li>
</ul>
<p class="tip">Maximize: set a product's label up once with care; the next time it opens with the
same fields and only the batch changes.</p>
)"},
    {"stock", "Stock &mdash; Inventory, Orders, Reorders", R"(
<p>The Stock slot holds three tabs.</p>
<ul>
<li><b>Inventory</b> &mdash; one product's cards (on hand, weekly use, weeks left), its lots on
the shelf, the recent ledger events and the vials owed to people. Right-click a lot to make
labels for it or to assign its source and batch, so every vial can be traced to its order.</li>
<li><b>Orders</b> &mdash; purchase orders to suppliers. <b>Suggest Order</b> sizes an order
from demand, and <b>+ New Order</b> starts one by hand. Opening an order walks it from message to
delivery in six steps: draft and send the order message (with your ship-to details), get the
wallet address, pay and confirm, the expected ship date, tracking, and received. Receiving an
order puts its vials on the shelf and books the purchase.</li>
<li><b>Reorder Alerts</b> &mdash; each client's runout date and the day to reorder by, coloured by
urgency, beside what the client's own delivery history says; a flagged gap means the supply
inputs or the client's habits have changed.</li>
</ul>
<p class="tip">Maximize: move each order along its steps as things happen; arrival dates and the
lead times every forecast uses are learned from those steps.</p>
)"},
    {"supplies", "Supplies", R"(
<p>Supplies is the catalogue of consumables: syringes, diluent, swabs, mailers and anything else
you use up. Each keeps its count, its source and a re-order link, so buying more is one click.
A supply that falls to its reorder point is flagged, and <b>Low stock only</b> lists just those.</p>
<p>Supplies are created and restocked from what you buy: an itemised invoice adds its lines to
the counts, and a restock logged as an expense in the books does the same for a single item.</p>
<p class="tip">Maximize: set a reorder point on everything a delivery cannot go out without; the
flag then comes up while there is still time to buy.</p>
)"},
    {"financials", "Financials / Tax", R"(
<p>Financials holds the cash-basis books: sales, purchases and expenses as money moved, for a
month, a year or any range, with the net beside the run-rate. From the same page:</p>
<ul>
<li>the Schedule C summary of the period, and exports of the books as CSV and PDF;</li>
<li>itemised invoices, read from a retailer's order PDF into lines and grouped when one order
came in several;</li>
<li>payment-statement import: the CSV exports of your payment apps, matched to the sales already
booked;</li>
<li>the 1099-K reconciliation, which sets a processor's reported gross beside your books, and the
estimated tax for the quarter.</li>
</ul>
<p class="tip">Maximize: import each month's payment statements when the month closes; the
1099-K reconciliation at year end is then a check, not a hunt.</p>
)"},
    {"btc", "BTC Gains", R"(
<p>BTC Gains keeps the cost basis of the bitcoin you hold. Each purchase is a lot and each
payment made in BTC a disposal; disposals are matched to lots to give the realized gain or loss
of a period, under the method you choose: FIFO (oldest lot first), LIFO (newest first) or HIFO
(highest cost first). Form 8949 exports as CSV and PDF. The unrealized gain of what you still hold
is shown at a price looked up when you ask, and the lots standing at a loss are the candidates for
harvesting.</p>
<p class="tip">Maximize: compare the three methods before the year closes and keep to the one
you choose; HIFO usually reports the smallest gain.</p>
)"},
    {"cryptopay", "Paying In Crypto", R"(
<p>Many suppliers are paid in BTC or a stablecoin (USDT, USDC). A payment that goes wrong cannot
be called back, so:</p>
<ul>
<li>the <b>asset and the network must both match</b> the supplier's address: the right coin sent
over the wrong network is lost;</li>
<li><b>stablecoins are preferred</b>: their value does not move between buying and sending, and
they leave next to no gain to report;</li>
<li>buy the crypto from a regulated exchange in your own name and keep it in a wallet you control
before you pay;</li>
<li>send a <b>small test amount first</b> to a new address, and the rest once the supplier confirms
it arrived.</li>
</ul>
<p>Three tax rules apply:</p>
<ol>
<li>Paying in BTC is selling it: the difference between its cost and its value that day is a gain
or loss (BTC Gains works it out).</li>
<li>The supplier order costs you its dollar value on the day you paid, whatever coin paid it.</li>
<li>Every payment needs its record &mdash; date, amount, dollar value and transaction id.</li>
</ol>
<p>The payment step of an order asks four questions before you send: the right crypto (the one
the order is paid with), the right network for this address, the address read again against the
supplier's message, and the txid pasted as your proof.</p>
<p class="tip">Maximize: pay in a stablecoin whenever the supplier accepts one; it removes both
the price risk and the gains paperwork.</p>
)"},
    {"forecast", "Forecast", R"(
<p>Forecast is the month-by-month plan: clients, vials and revenue going forward from the levers
you set (new clients a month, retention, prices), beside the actual months of Reporting, so the
plan is checked against what really happened.</p>
<p class="tip">Maximize: watch the kits per month cross a supplier's price break; the month it does
is the month to negotiate a better price or move to the next tier.</p>
)"},
    {"reporting", "Reporting", R"(
<p>Reporting is the business on one scrolling page.</p>
<ul>
<li>The focus briefing: a few lines on what is going well and what needs attention.</li>
<li>Three lenses on income, never mixed: <b>cash</b> (the sales the books received in a month),
<b>earned</b> (each delivery spread over the months of supply it bought) and <b>run-rate</b> (what
the active clients are worth a month now).</li>
<li>Growth and retention, with the at-risk list of clients slipping away.</li>
<li>Concentration (how much rests on the largest clients), margin and runway.</li>
<li>The business report as a PDF.</li>
</ul>
<p class="tip">Maximize: read the at-risk list every week; a client contacted before they lapse
is far cheaper than a new one.</p>
)"},
    {"calculator", "Calculator", R"(
<p>The Calculator does reconstitution arithmetic: from the milligrams in a vial and the diluent
you add, the concentration; from a dose, the volume to draw, the units it marks on your syringe
(U-100, U-50 or U-40) and the number of draws the vial holds.</p>
<p>It applies only when dose-free mode is off; in dose-free mode the page is not in the
sidebar.</p>
)"},
    {"configure", "Configure", R"(
<p>Configure is the setup surface. Its four tabs:</p>
<ul>
<li><b>Settings</b> &mdash; dose-free mode, the business profile printed on customer documents,
ship-to details, payment verification, BTC look-ups, the documents folder, the promo feed, planning
rates, the fulfilment kit and pricing, the wholesale scale, and the backup and restore cards.</li>
<li><b>CSV Import</b> &mdash; onboarding from spreadsheet files: a preview of every row with what
will happen to it, then the ready rows written together or not at all.</li>
<li><b>Backfill &amp; Balances</b> &mdash; opening balances for stock already on the shelf and
dated past deliveries to clients (the deliveries feed the history; they never move stock).</li>
<li><b>Demand Planning</b> &mdash; a flat planning rate per product, and demand models made of
run and pause phases for products whose use comes and goes.</li>
</ul>
)"},
    {"backup", "Backup &amp; data safety", R"(
<p>Everything lives in one file, so keeping that file safe keeps the business safe.</p>
<ul>
<li><b>Encrypted backup</b>, in <b>Configure &rarr; Settings</b>, writes the whole database to one
file locked with a passphrase you choose. Keep it somewhere other than this computer.</li>
<li><b>Restoring</b> a backup or one of the automatic snapshots first copies the current data
aside, so a restore can itself be undone; the program then closes, to be reopened on the restored
file.</li>
<li>There is <b>no passphrase recovery</b>: a backup whose passphrase is lost cannot be opened by
anyone. Write it down somewhere safe.</li>
</ul>
<p class="tip">Maximize: back up after any large batch of work &mdash; an import, a month's
bookkeeping, a day of deliveries.</p>
)"},
    {"workflows", "Common workflows", R"(
<ol>
<li><b>Onboard an existing client mid-stream.</b> Add them (or bring them in under CSV Import),
then enter their past deliveries under Backfill &amp; Balances. Their projected on-hand and
reorder date are right from the start.</li>
<li><b>Place and pay for a supplier order.</b> Stock &rarr; Orders, new order, then follow the
steps: send the message, get the address, pay (test amount first) and paste the txid, add the ship
date and tracking, and mark it received when it arrives.</li>
<li><b>Deliver with labels, tag and slip in one pass.</b> Customers, right-click the client,
Deliver / Sell: record the sale, print the vial labels and the packet tag, save the packing
slip.</li>
<li><b>Run a reorder nudge campaign.</b> Campaigns, pick the clients due to reorder, write the
template, then copy and mark each person contacted.</li>
<li><b>Log a supply purchase.</b> Book the invoice or the expense; the supplies it names are
restocked with it.</li>
<li><b>Close the month for taxes.</b> Import the payment statements, check the books for the
month in Financials, export the CSV and PDF, and back up.</li>
</ol>
)"},
};

// Kept apart from the authored table because the section it names is put together at run time, in
// sections(). Like the other titles it is inserted into the page as HTML, which is why titles in
// the table above write a dash or an ampersand as an entity.
const QString WHATS_NEW_TITLE = QStringLiteral("What's New (Versions)");

// The page's order and its table of contents both come from here; the position of a section in
// AUTHORED has no effect. The strings are anchors and must match a section's anchor exactly, case
// included, or page_html() throws. A section left out of these lists can still be found through
// section() but does not appear on the page, and nothing reports it. At present the lists hold 3 +
// 5 + 4 + 2 + 5 + 2 + 2 = 23 anchors, which covers the 22 authored sections and "whatsnew" once
// each.
const std::vector<Group> GROUPS = {
    {"Overview", {"start", "dashboard", "whatsnew"}},
    {"Clients", {"pipeline", "customers", "campaigns", "groupbuy", "promos"}},
    {"Sourcing", {"products", "suppliers", "labresults", "labels"}},
    {"Inventory", {"stock", "supplies"}},
    {"Money", {"financials", "btc", "cryptopay", "forecast", "reporting"}},
    {"Setup", {"calculator", "configure"}},
    {"Essentials", {"backup", "workflows"}},
};

// The document's own style: rich text inside the browser, apart from the window's sheets.
QString style_block() {
    // The six colours go in through one arg() call, numbered in the order they are passed: %1 is
    // NAVY, %3 is LINK_INK, %6 is DISABLED_INK. The percent sign in "152%;" survives because no
    // digit follows it. The class rules override the plain "p, li" rule just for what they name,
    // so p.tip changes the colour and keeps the 13px size, while p.lede changes both. The
    // -qt-list-indent property is Qt's own and takes the indent off the contents lists.
    return QStringLiteral(
               "<style>"
               "h1 { color:%1; font-size:24px; }"
               "h2 { color:%1; font-size:17px; margin-top:24px; }"
               "p, li { color:%2; font-size:13px; line-height:152%; }"
               "a { color:%3; font-weight:bold; text-decoration:none; }"
               "p.lede { color:%4; font-size:14px; }"
               "ul.toc { color:%2; font-size:13px; margin-top:0px; list-style-type:none; -qt-list-indent:0; }"
               "p.tip { color:%5; }"
               "p.kicker { color:%3; font-size:11px; font-weight:bold; letter-spacing:2px; }"
               "p.group { color:%6; font-size:11px; font-weight:bold; letter-spacing:2px; "
               "margin-top:18px; margin-bottom:2px; }"
               "</style>")
        .arg(NAVY, INK_SOFT, LINK_INK, HINT_INK, BEST_INK, DISABLED_INK);
}

// A section heading with its anchor and the brass rule under it. Rich text draws no border
// under a heading, so the heading sits in a one-cell table whose bottom edge is the rule.
QString section_heading(const Section& s) {
    // The table carries the 24px gap above the heading, so the h2 inside sets its own margins to
    // zero; otherwise the stylesheet's h2 margin would be added within the cell. The named anchor
    // is what the contents links jump to, so "#btc" lands on the heading whose anchor is "btc". It
    // is closed before the title starts, which keeps the title in the heading colour instead of
    // the link style. The title is inserted as it stands, so its entities are rendered.
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                          "style=\"margin-top:24px; border-collapse:collapse;\"><tr>"
                          "<td style=\"border-bottom:2px solid %1; padding-bottom:4px;\">"
                          "<h2 style=\"margin-top:0px; margin-bottom:0px;\"><a name=\"%2\"></a>%3</h2>"
                          "</td></tr></table>")
        .arg(BRASS, s.anchor, s.title);
}

// Used for both the contents and the body, so a group's label looks the same in the two places.
// The title is upper-cased before it enters the markup, so "Money" is shown as "MONEY". That also
// means a group title has to be plain text: an entity such as &mdash; would be upper-cased with
// the rest and no longer be recognised. Section titles do not pass through here and may contain
// entities.
QString group_line(const Group& g) { return QStringLiteral("<p class=\"group\">%1</p>").arg(g.title.toUpper()); }

}  // namespace

// Takes the history as ready-made HTML and places it after the introduction without escaping it.
// Passing it in as a parameter keeps this function free of the changelog lookup, which sections()
// does.
QString whats_new_body(const QString& history_html) {
    // arg() binds to the literal before the + joins the history on, so just the version number is
    // substituted and a percent sign in the history text is left alone. The link to "#backup" is
    // written by hand and is not checked by section(): if that section's anchor changes, or its
    // group drops it, the link stops working without an exception, unlike an entry in the
    // contents.
    return QStringLiteral(
               "<p>You're running <b>Copperwynde %1</b>. The version also shows in the window title, and "
               "the history below records what changed in every release, so you can tell whether a "
               "new build brings something you need or a fix you are waiting for.</p>"
               "<p>To update, download the latest build and replace the program with it. Your data lives "
               "outside the program and carries over untouched (see <a href=\"#backup\">Backup &amp; data "
               "safety</a>).</p>")
               .arg(QString::fromUtf8(edition::APP_VERSION)) +
           history_html;
}

// Hands out a reference to one list that lives until the program ends and is not modified after it
// is built, so callers may keep references to its elements. The tables it reads are
// namespace-level objects filled at start-up, so it must not be called from the initialiser of a
// static object in another source file, where they may still be empty.
const std::vector<Section>& sections() {
    // The lambda runs on the first call and later calls reuse its result. The language makes this
    // initialisation safe when several threads arrive together: one builds the list and the others
    // wait. If building it throws, the list stays unbuilt and the next call tries again.
    static const std::vector<Section> all = [] {
        // A copy, because AUTHORED is const and the list needs one more entry than it holds.
        std::vector<Section> list = AUTHORED;
        // Composed here instead of in the table so that the changelog is read on first use and not
        // while the program's static objects are being set up. It goes in last, yet the page shows
        // it third, after "start" and "dashboard", because the Overview group lists it there. Its
        // anchor has to stay "whatsnew" for that group to find it.
        list.push_back({"whatsnew", WHATS_NEW_TITLE, whats_new_body(changelog::bundled_history_html())});
        // The trailing parentheses call the lambda at once, so the static holds the finished
        // vector and not the function that makes it.
        return list;
    }();
    return all;
}

// Returns the table itself, not a copy. The start-up rule given at sections() applies here too,
// since GROUPS is filled the same way.
const std::vector<Group>& groups() { return GROUPS; }

// The lookup that page_html() uses for both the contents and the bodies. The reference it returns
// points into the list kept by sections() and so remains valid after the call.
const Section& section(const QString& anchor) {
    // A plain scan from the front, comparing case-sensitively. If two sections shared an anchor,
    // the earlier one would be returned and the later one could not be reached through this
    // function, so anchors need to be unique. With 23 short entries an index would gain little.
    for (const Section& s : sections())
        if (s.anchor == anchor) return s;
    // There is no empty section to fall back on: a reference must refer to something, so a miss is
    // reported by throwing. The message quotes the anchor asked for, which points straight to a
    // misspelt entry in GROUPS. An empty anchor ends up here too, since no section has one.
    throw std::out_of_range("No guide section \"" + anchor.toStdString() + "\".");
}

// Builds the whole page afresh on each call; only the section list underneath is kept between
// calls. An exception from section() is not caught here, so one bad anchor in GROUPS means no page
// at all, not a page with a gap in it.
QString page_html() {
    // The style rules go first in the string, ahead of the markup they apply to. What follows is a
    // run of blocks with no html or body element around it.
    QString html = style_block();
    // The introduction tells the reader that the sections follow the sidebar. Nothing here
    // enforces that; the order is whatever GROUPS gives, so a change to the sidebar calls for a
    // matching change there or in this text.
    html += QStringLiteral("<p class=\"kicker\">COPPERWYNDE&nbsp;&middot;&nbsp;GUIDE</p>"
                           "<h1>What everything does, and how to get the most from it</h1>"
                           "<p class=\"lede\">A tour of the program section by section, in the order of the "
                           "sidebar. Your data stays on this machine; the few features that use the network "
                           "are opt-in and labelled where they appear.</p>"
                           "<h2>Contents</h2>");
    // First pass: the contents. The links are written before the headings they point to, which
    // works because an anchor is resolved when the reader clicks, by which time the whole page is
    // loaded.
    for (const Group& g : groups()) {
        // The list is opened once per group and closed after its entries, so the group labels
        // stand between separate lists and not inside one.
        html += group_line(g) + QStringLiteral("<ul class=\"toc\">");
        // The stored anchor supplies the link and the lookup supplies the visible title, so a
        // renamed section changes its contents entry and its heading together. For "btc" this
        // gives a link to "#btc" reading "BTC Gains". Both values go through a single arg() call,
        // so a percent sign followed by a digit in a title would not be taken for a placeholder.
        for (const QString& anchor : g.anchors)
            html += QStringLiteral("<li><a href=\"#%1\">%2</a></li>").arg(anchor, section(anchor).title);
        html += QStringLiteral("</ul>");
    }
    // Second pass, over the same groups in the same order, so the body follows the contents entry
    // for entry. It has to be a separate loop because the full contents must come before the first
    // section.
    for (const Group& g : groups()) {
        html += group_line(g);
        for (const QString& anchor : g.anchors) {
            // Bound by reference to avoid copying a body that can run to many lines of text. It
            // cannot miss at this point, since the first pass has already looked up the same
            // anchors.
            const Section& s = section(anchor);
            // The body is joined with + and not passed through arg(), so percent signs in the
            // written text need no escaping. The heading supplies the title and the jump target,
            // which is why the bodies begin directly with their text.
            html += section_heading(s) + s.body;
        }
    }
    // The inline colour and size take precedence over the stylesheet's "p, li" rule, so this
    // closing note is smaller and paler than the sections without needing a class of its own. It
    // speaks of green tips; their colour is set by the p.tip rule in style_block(), so the wording
    // and that rule have to change together.
    html += QStringLiteral("<p style=\"margin-top:28px; color:%1; font-size:12px;\">The green tips show how to get "
                           "more out of each feature. Everything works offline; the features that use the "
                           "network are opt-in and labelled.</p>")
                .arg(DISABLED_INK);
    return html;
}

}  // namespace cw::ui::guide
