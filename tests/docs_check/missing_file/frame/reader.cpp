// The reader.
int Read();
