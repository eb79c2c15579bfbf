; Leaves about N KB of conventional memory free ("EATER N"), by staying
; resident with all the rest: run before a program to see how it fares
; when memory is short. A COM program owns the largest free block, so
; keeping all of it but N KB (and the next block's header) is all it takes.
        cpu     386
        org     100h

start:  mov     si, 81h           ; N in decimal from the command tail
        xor     bx, bx
.skip:  lodsb
        cmp     al, ' '
        je      .skip
.digit: sub     al, '0'
        jb      .parsed
        cmp     al, 9
        ja      .parsed
        imul    bx, bx, 10
        xor     ah, ah
        add     bx, ax
        lodsb
        jmp     .digit
.parsed:
        mov     es, [2Ch]         ; the environment would be a free hole
        mov     ah, 49h
        int     21h
        shl     bx, 6             ; KB to paragraphs
        inc     bx                ; the header of the block left free
        mov     dx, [2]           ; top of our block
        mov     ax, cs
        sub     dx, ax            ; paragraphs we own
        sub     dx, bx
        jb      .least
        cmp     dx, kLeast
        jae     .keep
.least: mov     dx, kLeast
.keep:  mov     ax, 3100h
        int     21h

kLeast  equ     (end - $$ + 100h + 15) / 16
end:
