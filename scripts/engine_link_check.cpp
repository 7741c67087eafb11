// Linked with every engine library whole and without Qt Widgets: if any engine calls into
// Widgets (or any other library its folder does not link), this program fails to link.
int main() { return 0; }
