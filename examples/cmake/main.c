/* The sample program: its version lies in its resources on Windows. */
int main(void) { return 0; }
