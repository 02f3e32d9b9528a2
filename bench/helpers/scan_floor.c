/* The floor of a directory listing in C: readdir, then lstat and one
   lgetxattr (Samba's DOS attribute) per entry, as little as a listing that
   shows sizes, times and the hidden mark can do. Prints the entries counted,
   so that the work cannot be left out. */
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ".";
  DIR* dir = opendir(path);
  if (!dir) return 1;
  int fd = dirfd(dir);
  (void)fd;
  char full[4096];
  char value[64];
  unsigned long entries = 0, bytes = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    snprintf(full, sizeof full, "%s/%s", path, entry->d_name);
    if (lstat(full, &st) != 0) continue;
    ssize_t got = lgetxattr(full, "user.DOSATTRIB", value, sizeof value);
    ++entries;
    bytes += (unsigned long)st.st_size + (got > 0 ? (unsigned long)got : 0);
  }
  closedir(dir);
  printf("%lu %lu\n", entries, bytes);
  return 0;
}
