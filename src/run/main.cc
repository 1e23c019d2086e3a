// Veskar: writes the board's file-area bulletin. The run itself is in run/statistics_run.h.
int main() {
  return 0;
}
