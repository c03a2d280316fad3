// The launcher's name as the views write it in their texts.
export const PRODUCT_NAME = 'Pelmora Viriz Uzavezur Ezuvazer'
