/* The DOS program: one MZ executable whose code, data, stack and program
 * prefix share one 64 KB segment, like a .COM file. The header below is
 * computed from the image by the linker itself, so the build needs no tool
 * of its own to make the executable. The load image starts at offset 100h,
 * behind the program segment prefix; the start-up code moves CS there. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
  . = 0x100 - 32;
  .header : {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_size % 512)                        /* bytes in the last page */
    SHORT((__file_size + 511) / 512)                /* pages */
    SHORT(0)                                        /* no relocations */
    SHORT(2)                                        /* header paragraphs */
    SHORT((__memory_end - __image_end + 15) / 16)   /* paragraphs needed behind the image */
    SHORT(0xFFFF)
    SHORT(0)                                        /* SS, relative to the image */
    SHORT(__stack_top - 0x100)                      /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(0)                                        /* IP */
    SHORT(0)                                        /* CS, relative to the image */
    SHORT(0x1C)                                     /* relocation table */
    SHORT(0)                                        /* overlay */
    LONG(0)
  }

  . = 0x100;
  .text : { *(.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { __init_array_start = .; *(.init_array .init_array.* .ctors .ctors.*) __init_array_end = .; }
  __image_end = .;
  __file_size = __image_end - 0x100 + 32;

  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  . = ALIGN(16);
  . += SFX86_STACK_SIZE;
  __stack_top = .;
  __memory_end = .;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.group) }

  ASSERT(__init_array_end == __init_array_start, "the DOS program has no static constructors")
  ASSERT(__stack_top < 0x10000, "the DOS program exceeds its 64 KB segment")
  ASSERT(__file_size <= 32768, "the DOS program file exceeds 32 KB")
}
