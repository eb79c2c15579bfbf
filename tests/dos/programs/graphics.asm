; One screen in each graphics mode, each shown until a key: 13h with DAC
; entries set through the ports, 0Dh and 12h with palette registers and
; planes through the map mask, VESA 101h with a line that crosses from the
; first 64 KB bank into the second. Then back to text mode.
        cpu     386
        org     100h
        push    0A000h
        pop     es

        mov     ax, 0013h
        int     10h
        mov     dx, 3C8h          ; DAC 1: bright red, 2: blue
        mov     al, 1
        out     dx, al
        inc     dx
        mov     al, 63
        out     dx, al
        xor     al, al
        out     dx, al
        out     dx, al
        xor     al, al
        out     dx, al
        out     dx, al
        mov     al, 40
        out     dx, al
        xor     di, di            ; top row red, a blue square at (100,50)
        mov     cx, 320
        mov     al, 1
        rep     stosb
        mov     di, 50 * 320 + 100
        mov     bx, 20
.square:
        mov     cx, 20
        mov     al, 2
        rep     stosb
        add     di, 300
        dec     bx
        jnz     .square
        call    waitKey

        mov     ax, 000Dh
        int     10h
        call    planes
        call    waitKey

        mov     ax, 0012h
        int     10h
        call    planes
        call    waitKey

        mov     ax, 4F02h
        mov     bx, 101h
        int     10h
        mov     ax, 1012h         ; DAC 5 (magenta) and 6 by the BIOS block call
        mov     bx, 5
        mov     cx, 2
        push    es
        push    ds
        pop     es
        mov     dx, vesaColours
        int     10h
        pop     es
        mov     ax, 4F05h         ; bank 0: the line from (200,102) on
        xor     bx, bx
        xor     dx, dx
        int     10h
        mov     di, 102 * 640 + 200
        mov     cx, 65536 - (102 * 640 + 200)
        mov     al, 5
        rep     stosb
        mov     ax, 4F05h         ; bank 1: the rest, to (300,102)
        xor     bx, bx
        mov     dx, 1
        int     10h
        xor     di, di
        mov     cx, 102 * 640 + 301 - 65536
        mov     al, 5
        rep     stosb
        mov     di, 479 * 640 + 639 - 4 * 65536
        mov     ax, 4F05h         ; bank 4: the last pixel
        xor     bx, bx
        mov     dx, 4
        int     10h
        mov     byte [es:di], 6
        mov     ax, 4F05h         ; the window left at bank 2
        xor     bx, bx
        mov     dx, 2
        int     10h
        call    waitKey

        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; 16 colours: palette register 3 -> EGA colour 3Ch (bright red), the border
; 1; the first line of video memory in colour 3 (planes 0 and 1), the second
; in colour 8 (plane 3 only).
planes: mov     ax, 1002h
        push    es
        push    ds
        pop     es
        mov     dx, paletteTable
        int     10h
        pop     es
        mov     dx, 3C4h
        mov     ax, 0302h         ; map mask: planes 0 and 1
        out     dx, ax
        xor     di, di
        mov     cx, 80
        mov     al, 0FFh
        rep     stosb
        mov     ax, 0802h         ; plane 3
        out     dx, ax
        mov     di, 80            ; (the second line in 12h, the third in 0Dh)
        mov     cx, 40
        mov     al, 0FFh
        rep     stosb
        mov     ax, 0F02h
        out     dx, ax
        ret

waitKey:
        xor     ah, ah
        int     16h
        ret

paletteTable db 0, 1, 2, 3Ch, 4, 5, 14h, 7, 38h, 39h, 3Ah, 3Bh, 3Ch, 3Dh, 3Eh, 3Fh, 1
vesaColours  db 63, 0, 63, 63, 63, 0
