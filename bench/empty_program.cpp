// A program that does nothing, compiled and linked as filltemplate is: the
// cost of starting and ending a process, which a small fill cannot go below.
int main() { return 0; }
