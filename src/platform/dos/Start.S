// Start-up of the DOS program.
//
// DOS enters at the image's first byte with CS = the image's segment (the
// program segment prefix + 10h) and DS = ES = the prefix. The image is
// linked at offset 100h of the prefix's segment, so one far return moves
// CS there; then all four segment registers hold the same segment, which
// is what the compiler's 16-bit code assumes. Interrupts stay off while SS
// and SP change.
  .code16
  .section .start, "ax"
  .globl _start
_start:
  movw %ds, %ax
  pushw %ax
  pushw $1f
  lretw
1:
  cli
  movw %ax, %ss
  movl $__stack_top, %esp
  sti
  cld
  movw %ax, %es
  // The fixed buffers start out zero.
  movl $__bss_start, %edi
  movl $__bss_end, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  calll dosMain
  movb $0x4C, %ah
  int $0x21
