; DOS's read-only rule on LOCKED.TXT (read-only before the run) and NEW.TXT
; (created read-only): prints one digit per call, the carry flag (1: the
; call failed), or for 4300h the read-only bit:
;   LOCKED.TXT: get attributes, open read-write, open read-only, create,
;               delete
;   NEW.TXT:    create read-only, open for writing, make writable, open
;               for writing
;   LOCKED.TXT: make writable, delete
        org     100h
%macro CALLDOS 4                  ; AX, CX, name, whether a handle comes back
        mov     ax, %1
        mov     cx, %2
        mov     dx, %3
        int     21h
        jc      %%failed
%if %4
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
%endif
        mov     al, 0
        jmp     %%print
%%failed:
        mov     al, 1
%%print:
        call    digit
%endmacro
        mov     ax, 4300h
        mov     dx, locked
        int     21h
        mov     al, cl
        and     al, 1
        call    digit
        CALLDOS 3D02h, 0, locked, 1
        CALLDOS 3D00h, 0, locked, 1
        CALLDOS 3C00h, 0, locked, 1
        CALLDOS 4100h, 0, locked, 0
        CALLDOS 3C00h, 1, new, 1
        CALLDOS 3D01h, 0, new, 1
        CALLDOS 4301h, 20h, new, 0
        CALLDOS 3D01h, 0, new, 1
        CALLDOS 4301h, 20h, locked, 0
        CALLDOS 4100h, 0, locked, 0
        mov     ax, 4C00h
        int     21h

digit:  add     al, '0'
        mov     dl, al
        mov     ah, 2
        int     21h
        ret

locked  db      'LOCKED.TXT', 0
new     db      'NEW.TXT', 0
